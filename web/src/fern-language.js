// Fern's syntax for the editor: keywords, types, literals, comments and
// preprocessor lines, with the tokens of a small C-like language.
import { StreamLanguage } from '@codemirror/language';

const keywords = new Set(['do', 'else', 'export', 'extern', 'for', 'if', 'return', 'while']);
const types = new Set(['bool', 'float', 'int', 'void']);
const atoms = new Set(['true', 'false']);

function token(stream, state) {
  if (state.inComment) {
    if (stream.skipTo('*/')) {
      stream.match('*/');
      state.inComment = false;
    } else {
      stream.skipToEnd();
    }
    return 'blockComment';
  }
  if (stream.eatSpace()) return null;
  if (stream.sol() && stream.match(/^#.*/)) return 'meta';
  if (stream.match('//')) {
    stream.skipToEnd();
    return 'lineComment';
  }
  if (stream.match('/*')) {
    state.inComment = true;
    return token(stream, state) ?? 'blockComment';
  }
  if (stream.match(/^(\d+\.\d*|\.\d+)([eE][+-]?\d+)?/) || stream.match(/^\d+/)) return 'number';
  const word = stream.match(/^[A-Za-z_]\w*/);
  if (word) {
    const w = word[0];
    if (keywords.has(w)) return 'keyword';
    if (types.has(w)) return 'typeName';
    if (atoms.has(w)) return 'bool';
    return 'variableName';
  }
  if (stream.match(/^(&&|\|\||[=!<>]=|[-+*/%<>=!?:])/)) return 'operator';
  stream.next();
  return 'punctuation';
}

export const fern = StreamLanguage.define({
  name: 'fern',
  startState: () => ({ inComment: false }),
  token,
  languageData: { commentTokens: { line: '//', block: { open: '/*', close: '*/' } } },
});
