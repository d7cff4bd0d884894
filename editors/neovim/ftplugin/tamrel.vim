" Tamrel buffers in Neovim: attach the language server (lua/tamrel_lsp.lua).
if !has('nvim-0.7') || exists('b:did_tamrel_lsp')
  finish
endif
let b:did_tamrel_lsp = 1
lua require('tamrel_lsp').attach(vim.api.nvim_get_current_buf())
" The debugger, where nvim-dap is installed (lua/tamrel_dap.lua).
lua require('tamrel_dap').setup()
