" Checks Vim/Neovim support on the grammar's sample files: file-type
" detection, the ftplugin, and the highlight groups of syntax/fern.vim.
" Run: nvim --headless -u NONE -i NONE -n -S vim_syntax.vim
set nocompatible
let s:root = expand('<sfile>:p:h:h')
execute 'set runtimepath^=' . fnameescape(s:root . '/vim')
filetype plugin on
syntax on

let s:failures = []
let s:checks = 0

" The highlight group at the first occurrence of `text` on the first line
" that contains `line_text`, in the current buffer.
function! s:Check(line_text, text, group) abort
  let s:checks += 1
  let l:lnum = search('\V' . escape(a:line_text, '\'), 'cw')
  let l:col = l:lnum > 0 ? stridx(getline(l:lnum), a:text) + 1 : 0
  if l:col == 0
    call add(s:failures, printf('%s: no "%s" in a line with "%s"', expand('%:t'), a:text, a:line_text))
    return
  endif
  let l:name = synIDattr(synID(l:lnum, l:col, 1), 'name')
  if l:name !=# a:group
    call add(s:failures, printf('%s:%d:%d "%s": expected %s, got "%s"', expand('%:t'), l:lnum, l:col, a:text, a:group, l:name))
  endif
endfunction

function! s:Expect(what, actual, expected) abort
  let s:checks += 1
  if a:actual !=# a:expected
    call add(s:failures, printf('%s: expected "%s", got "%s"', a:what, a:expected, a:actual))
  endif
endfunction

execute 'edit ' . fnameescape(s:root . '/tests/declarations.test.fern')
call s:Expect('filetype', &filetype, 'fern')
call s:Expect('syntax', get(b:, 'current_syntax', ''), 'fern')
call s:Expect('commentstring', &commentstring, '// %s')
call s:Check('#include "fern.h"', '#', 'fernInclude')
call s:Check('#include "fern.h"', 'fern.h', 'fernIncluded')
call s:Check('#define SIZE 10', 'define', 'fernPreProc')
call s:Check('extern int[n, m] table;', 'extern', 'fernStorageClass')
call s:Check('extern int[n, m] table;', 'int', 'fernType')
call s:Check('export float scale(', 'export', 'fernStorageClass')
call s:Check('export float scale(', 'scale', 'fernFunction')
call s:Check('void helper() {', 'helper', 'fernFunction')
call s:Check('return 1.5;', 'return', 'fernStatement')
call s:Check('return 1.5;', '1.5', 'fernFloat')

execute 'edit ' . fnameescape(s:root . '/tests/statements.test.fern')
call s:Check('int total = 007;', '007', 'fernNumber')
call s:Check('float half = .5 + 5.;', '.5', 'fernFloat')
call s:Check('float half = .5 + 5.;', '5.', 'fernFloat')
call s:Check('for (int i = 0, 10, 2) {', 'for', 'fernRepeat')
call s:Check('while (total >= 1', 'while', 'fernRepeat')
call s:Check('while (total >= 1', '&&', 'fernOperator')
call s:Check('while (total >= 1', 'false', 'fernBoolean')
call s:Check('if (total != 0) {', 'if', 'fernConditional')
call s:Check('} else {', 'else', 'fernConditional')
call s:Check('print_int(total);', 'print_int', 'fernBuiltin')
call s:Check('/* a block comment', 'block', 'fernComment')
call s:Check('on two lines */', 'lines', 'fernComment')
call s:Check('return total; // the end', 'the end', 'fernComment')
call s:Check("x = 'a' ? _y : z;", "'", 'fernError')
call s:Check("x = 'a' ? _y : z;", '?', 'fernError')
call s:Check("x = 'a' ? _y : z;", '_y', 'fernError')

if empty(s:failures)
  call writefile([printf('vim syntax: %d checks passed', s:checks)], '/dev/stdout')
  qall!
endif
call writefile(s:failures + [printf('vim syntax: %d of %d checks failed', len(s:failures), s:checks)], '/dev/stderr')
cquit 1
