" Checks that editors/nvim/fernls.lua starts the language server for a
"" Fern buffer and attaches it, with a stand-in fernls (fake_fernls.py) that
" records the messages it gets.
" Run: nvim --headless -u NONE -i NONE -n -S nvim_fernls.vim
set nocompatible
let s:root = expand('<sfile>:p:h:h')
execute 'set runtimepath^=' . fnameescape(s:root . '/vim')
filetype plugin on

let s:bin = tempname()
call mkdir(s:bin, 'p')
call writefile(['#!/bin/sh', 'exec python3 ' . shellescape(s:root . '/tests/fake_fernls.py') . ' "$(dirname "$0")/messages"'], s:bin . '/fernls')
call setfperm(s:bin . '/fernls', 'rwxr-xr-x')
let $PATH = s:bin . ':' . $PATH

execute 'luafile ' . fnameescape(s:root . '/nvim/fernls.lua')
execute 'edit ' . fnameescape(s:root . '/tests/statements.test.fern')

" Waits until the server has been told about the open file.
function! s:Received() abort
  return filereadable(s:bin . '/messages') ? readfile(s:bin . '/messages') : []
endfunction
let s:failures = []
for s:i in range(100)
  if index(s:Received(), 'textDocument/didOpen') >= 0
    break
  endif
  sleep 50m
endfor
if index(s:Received(), 'initialize') < 0
  call add(s:failures, 'fernls was not started for a Fern buffer')
elseif index(s:Received(), 'textDocument/didOpen') < 0
  call add(s:failures, 'fernls was not told about the open file: ' . join(s:Received(), ', '))
endif
let s:attached = luaeval('vim.tbl_count(vim.lsp.buf_get_clients(0))')
if s:attached != 1
  call add(s:failures, printf('expected 1 client attached to the buffer, got %d', s:attached))
endif
if luaeval('(vim.lsp.get_active_clients()[1] or {}).name') !=# 'fernls'
  call add(s:failures, 'the client is not named fernls')
endif

call luaeval('vim.lsp.stop_client(vim.lsp.get_active_clients(), true)')
call delete(s:bin, 'rf')
if empty(s:failures)
  call writefile(['nvim fernls: 4 checks passed'], '/dev/stdout')
  qall!
endif
call writefile(s:failures, '/dev/stderr')
cquit 1
