-- Starts the Fern language server, fernls, for every Fern file (Neovim 0.7
-- or later, with editors/vim on the runtimepath for the file type).
local fernls
vim.api.nvim_create_autocmd('FileType', {
  pattern = 'fern',
  callback = function(args)
    fernls = fernls or vim.lsp.start_client({
      name = 'fernls',
      cmd = { 'fernls' },
      root_dir = vim.fn.getcwd(),
    })
    if fernls then
      vim.lsp.buf_attach_client(args.buf, fernls)
    end
  end,
})
