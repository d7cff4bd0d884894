-- Run by neovim_test.sh in a headless Neovim: opens a program with a trap,
-- waits for the server's diagnostics and checks them, a hover, and the
-- warnings below a fatal report. Writes
-- "ok" or the failures to the file named by TAMI_NVIM_RESULT.
local failures = {}
local function check(cond, what)
  if not cond then table.insert(failures, what) end
end

local program = os.getenv('TAMI_NVIM_PROGRAM')
vim.cmd('edit ' .. vim.fn.fnameescape(program))
check(vim.bo.filetype == 'tamrel', 'filetype: ' .. vim.bo.filetype)
local bufnr = vim.api.nvim_get_current_buf()

local got = vim.wait(10000, function() return #vim.diagnostic.get(bufnr) >= 2 end, 50)
check(got, 'no diagnostics arrived')
local byCode = {}
for _, d in ipairs(vim.diagnostic.get(bufnr)) do
  byCode[d.code] = d
end
local f02 = byCode['F02']
check(f02 ~= nil, 'F02 missing')
if f02 then
  check(f02.lnum == 3 and f02.col == 13, 'F02 at ' .. f02.lnum .. ':' .. f02.col)
  check(f02.severity == vim.diagnostic.severity.ERROR, 'F02 severity')
  check(f02.message:find('Undeclared identifier: totl', 1, true) ~= nil, 'F02 message: ' .. f02.message)
  check(f02.message:find('did you mean total', 1, true) ~= nil, 'F02 particular: ' .. f02.message)
end
local w = byCode['compare-in-and-or']
check(w ~= nil and w.lnum == 2 and w.severity == vim.diagnostic.severity.WARN, 'the and/or warning')

-- Opening a second program attaches it to the same server.
vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TAMI_NVIM_SECOND')))
local second = vim.api.nvim_get_current_buf()
vim.wait(10000, function() return #vim.lsp.buf_get_clients(second) > 0 end, 50)
check(#vim.lsp.get_active_clients() == 1, 'one server for all buffers: ' .. #vim.lsp.get_active_clients())
vim.cmd('buffer ' .. bufnr)

local responses = vim.lsp.buf_request_sync(bufnr, 'textDocument/hover', {
  textDocument = { uri = vim.uri_from_bufnr(bufnr) },
  position = { line = 2, character = 7 },
}, 10000)
local hover = ''
for _, r in pairs(responses or {}) do
  if r.result and r.result.contents then hover = r.result.contents.value end
end
check(hover:find('variable of type `int`', 1, true) ~= nil, 'hover: ' .. hover)

-- Below a fatal report the warnings still come; the reports after it do not.
vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TAMI_NVIM_FATAL')))
local fatal = vim.api.nvim_get_current_buf()
vim.wait(10000, function() return #vim.diagnostic.get(fatal) >= 2 end, 50)
local fatalCodes = {}
for _, d in ipairs(vim.diagnostic.get(fatal)) do
  fatalCodes[#fatalCodes + 1] = d.code .. '@' .. d.lnum
end
table.sort(fatalCodes)
check(table.concat(fatalCodes, ' ') == 'F12@1 compare-in-and-or@3', 'past the fatal report: ' .. table.concat(fatalCodes, ' '))

local out = io.open(os.getenv('TAMI_NVIM_RESULT'), 'w')
out:write(#failures == 0 and 'ok\n' or table.concat(failures, '\n') .. '\n')
out:close()
vim.cmd('qall!')
