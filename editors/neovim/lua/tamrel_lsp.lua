-- The Tamrel language server for Neovim 0.7's built-in client: one tamils
-- process for every Tamrel buffer, started with the first one. Set
-- vim.g.tamrel_server to the server's path when it is not on PATH.
local M = {}

local client_id = nil

local function server()
  return vim.g.tamrel_server or 'tamils'
end

-- Starts the server once (again if it has stopped) and attaches the buffer.
function M.attach(bufnr)
  bufnr = bufnr or vim.api.nvim_get_current_buf()
  if vim.fn.executable(server()) ~= 1 then
    return nil
  end
  if client_id == nil or vim.lsp.get_client_by_id(client_id) == nil then
    local name = vim.api.nvim_buf_get_name(bufnr)
    local root = name ~= '' and vim.fn.fnamemodify(name, ':p:h') or vim.fn.getcwd()
    client_id = vim.lsp.start_client({
      name = 'tamils',
      cmd = { server() },
      root_dir = root,
    })
  end
  if client_id ~= nil then
    vim.lsp.buf_attach_client(bufnr, client_id)
  end
  return client_id
end

return M
