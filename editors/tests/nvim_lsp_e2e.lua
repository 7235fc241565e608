-- End-to-end test of fernls in Neovim: the lines of editors/nvim/fernls.lua
-- start the real server for a Fern file on disk; the test waits for the
-- diagnostics, hovers, jumps to a definition, renames, and mends the error
-- by editing the buffer, checking what the editor shows at each step.
-- Run: FERNLS=path/to/fernls nvim --headless -u NONE -i NONE -n -c 'luafile nvim_lsp_e2e.lua'
local root = vim.fn.fnamemodify(debug.getinfo(1, 'S').source:sub(2), ':p:h:h')
local fernls = assert(os.getenv('FERNLS'), 'FERNLS names the server to test')
vim.opt.runtimepath:prepend(root .. '/vim')
vim.cmd('filetype plugin on')
vim.env.PATH = vim.fn.fnamemodify(fernls, ':p:h') .. ':' .. vim.env.PATH

local failures = {}
local function check(ok, what)
  if not ok then table.insert(failures, what) end
end
local function say(line)
  io.stdout:write(line .. '\n')
end

local dir = vim.fn.tempname()
vim.fn.mkdir(dir, 'p')
local path = dir .. '/walk.fern'
vim.fn.writefile({
  'extern void print_int(int n);',
  'int steps = 0;',
  '',
  'int walk(int distance) {',
  '    int left = distance;',
  '    while (left > 0) {',
  '        left = left - 1;',
  '        steps = steps + 1;',
  '    }',
  '    return steps + missing;',
  '}',
  '',
  'export int main() {',
  '    print_int(walk(3));',
  '    return 0;',
  '}',
}, path)

vim.cmd('luafile ' .. vim.fn.fnameescape(root .. '/nvim/fernls.lua'))
vim.cmd('edit ' .. vim.fn.fnameescape(path))

-- Open: the compiler's diagnostic, where fernc puts it.
local got = vim.wait(20000, function() return #vim.diagnostic.get(0) > 0 end, 50)
check(got, 'no diagnostics arrived')
local diagnostics = vim.diagnostic.get(0)
if got then
  local d = diagnostics[1]
  say(string.format('diagnostic: %s:%d:%d: %s', vim.fn.fnamemodify(path, ':t'), d.lnum + 1, d.col + 1, d.message))
  check(#diagnostics == 1, 'expected one diagnostic, got ' .. #diagnostics)
  check(d.message == 'Error: undefined variable "missing"', 'diagnostic message: ' .. d.message)
  check(d.lnum == 9 and d.col == 19 and d.end_col == 26, string.format('diagnostic at %d:%d-%d', d.lnum, d.col, d.end_col))
end

-- Hover on a use of the parameter.
vim.api.nvim_win_set_cursor(0, { 5, 16 })  -- `distance` in `int left = distance;`
local responses = vim.lsp.buf_request_sync(0, 'textDocument/hover', vim.lsp.util.make_position_params(), 5000)
local hover = ''
for _, response in pairs(responses or {}) do
  if response.result then hover = response.result.contents.value end
end
say('hover on distance: ' .. hover:gsub('\n', ' | '))
check(hover == '```fern\nint distance\n```\nparameter of `walk`', 'hover: ' .. hover)

-- Jump to the definition of the global from its use in walk.
vim.api.nvim_win_set_cursor(0, { 8, 10 })  -- `steps` in `steps = steps + 1;`
vim.lsp.buf.definition()
local jumped = vim.wait(5000, function() return vim.api.nvim_win_get_cursor(0)[1] == 2 end, 20)
local cursor = vim.api.nvim_win_get_cursor(0)
say(string.format('definition of steps (line 8): line %d, column %d: %s', cursor[1], cursor[2] + 1,
  vim.api.nvim_get_current_line()))
check(jumped and cursor[2] == 4, string.format('definition jumped to %d:%d', cursor[1], cursor[2]))

-- Rename the global from its declaration: every use changes, nothing else.
vim.lsp.buf.rename('count')
local renamed = vim.wait(5000, function()
  return vim.api.nvim_buf_get_lines(0, 1, 2, false)[1] == 'int count = 0;'
end, 20)
local lines = vim.api.nvim_buf_get_lines(0, 0, -1, false)
check(renamed, 'the rename was not applied')
check(lines[8] == '        count = count + 1;' and lines[10] == '    return count + missing;',
  'renamed uses: ' .. lines[8] .. ' / ' .. lines[10])
check(lines[5] == '    int left = distance;', 'another line changed: ' .. lines[5])
say('after rename: ' .. lines[8]:gsub('^%s+', ''))

-- Mend the error in the buffer (unsaved): the diagnostics clear.
vim.api.nvim_buf_set_lines(0, 9, 10, false, { '    return count;' })
local cleared = vim.wait(10000, function() return #vim.diagnostic.get(0) == 0 end, 50)
check(cleared, 'the diagnostics did not clear once the error was mended')
say('after the fix: ' .. #vim.diagnostic.get(0) .. ' diagnostics')

vim.lsp.stop_client(vim.lsp.get_active_clients(), true)
vim.fn.delete(dir, 'rf')
if #failures == 0 then
  say('nvim fernls end-to-end: all checks passed')
  vim.cmd('qall!')
else
  io.stderr:write(table.concat(failures, '\n') .. '\n')
  vim.cmd('cquit 1')
end
