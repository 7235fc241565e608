" Vim syntax file for Fern, the language of fernc.
if exists('b:current_syntax')
  finish
endif

syn keyword fernConditional if else
syn keyword fernRepeat      while do for
syn keyword fernStatement   return
syn keyword fernStorageClass export extern
syn keyword fernType        int float bool void
syn keyword fernBoolean     true false
syn keyword fernBuiltin     print_int print_float print_bool print_char print_space print_newline read_int read_float

" Numbers: decimal integers, and floats with a point (1.5, 5., .5).
syn match fernNumber '\<\d\+\>'
syn match fernFloat  '\<\d\+\.\d*'
syn match fernFloat  '\.\@<!\.\d\+'

" The name of a function being declared or defined, after its result type.
syn match fernFunction '\%(\<\%(int\|float\|bool\|void\)\s\+\)\@<=\h\w*\ze\s*('

" Characters that Fern does not use, outside comments (a single & or | too).
syn match fernError "[\"'\\`$:?^~@&|]"
syn match fernError '\<_\w*'

syn match fernOperator '&&\|||\|[-+*/%!=<>]'

syn keyword fernTodo contained TODO FIXME XXX NOTE
syn region fernComment start='//' end='$' contains=fernTodo,@Spell
syn region fernComment start='/\*' end='\*/' contains=fernTodo,@Spell
syn sync ccomment fernComment minlines=50

" Preprocessor lines (fernc runs the C preprocessor first).
syn match  fernInclude  '^\s*#\s*include\>' nextgroup=fernIncluded skipwhite
syn region fernIncluded contained start='"' end='"' oneline
syn match  fernIncluded contained '<[^>]*>'
syn region fernPreProc  start='^\s*#\s*\%(define\|undef\|if\|ifdef\|ifndef\|elif\|else\|endif\|error\|line\|pragma\)\>' skip='\\$' end='$' contains=fernComment,fernIncluded,fernNumber

hi def link fernConditional  Conditional
hi def link fernRepeat       Repeat
hi def link fernStatement    Statement
hi def link fernStorageClass StorageClass
hi def link fernType         Type
hi def link fernBoolean      Boolean
hi def link fernBuiltin      Function
hi def link fernFunction     Function
hi def link fernNumber       Number
hi def link fernFloat        Float
hi def link fernOperator     Operator
hi def link fernError        Error
hi def link fernTodo         Todo
hi def link fernComment      Comment
hi def link fernIncluded     String
hi def link fernInclude      Include
hi def link fernPreProc      PreProc

let b:current_syntax = 'fern'
