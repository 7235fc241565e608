// The parse phase's pieces, for tests and tools: the lexer and the parser.
#pragma once

#include "phases/parse/lexer.h"
#include "phases/parse/parser.h"
