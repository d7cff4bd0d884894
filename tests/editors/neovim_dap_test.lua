-- Run by neovim_dap_test.sh in a headless Neovim: the nvim-dap configuration
-- of editors/neovim filled into a stand-in for the plugin, then a session
-- with the adapter it names, spoken from this script as nvim-dap speaks it
-- (the configuration's ${file} and ${fileDirname} expanded for the open
-- program). Writes "ok" or the failures to the file named by TAMI_NVIM_RESULT.
local failures = {}
local function check(cond, what)
  if not cond then table.insert(failures, what) end
end

local dap = { adapters = {}, configurations = {} }
check(require('tamrel_dap').setup(dap), 'setup fills the tables it is given')
local adapter = dap.adapters.tamrel
check(adapter and adapter.type == 'executable' and adapter.command == vim.g.tamrel_debugger, 'the adapter')
local config = vim.deepcopy(dap.configurations.tamrel[1])

vim.cmd('edit ' .. vim.fn.fnameescape(os.getenv('TAMI_NVIM_PROGRAM')))
check(vim.bo.filetype == 'tamrel', 'filetype: ' .. vim.bo.filetype)
for key, value in pairs(config) do
  if type(value) == 'string' then
    value = value:gsub('${fileDirname}', vim.fn.expand('%:p:h')):gsub('${file}', vim.fn.expand('%:p'))
    config[key] = value
  end
end

local stdin, stdout = vim.loop.new_pipe(false), vim.loop.new_pipe(false)
local handle = vim.loop.spawn(adapter.command, { args = adapter.args, stdio = { stdin, stdout, nil } }, function() end)
local buffer, seq, messages = '', 0, {}
stdout:read_start(function(_, chunk)
  if not chunk then return end
  buffer = buffer .. chunk
  while true do
    local head = buffer:find('\r\n\r\n', 1, true)
    if not head then return end
    local length = tonumber(buffer:sub(1, head):match('Content%-Length: (%d+)'))
    if #buffer < head + 3 + length then return end
    table.insert(messages, buffer:sub(head + 4, head + 3 + length))
    buffer = buffer:sub(head + 4 + length)
  end
end)

local seen = {}
local function take(match)
  local found = nil
  vim.wait(20000, function()
    for k = #seen + 1, #messages do seen[k] = vim.fn.json_decode(messages[k]) end
    for k, m in ipairs(seen) do
      if not m.taken and match(m) then
        m.taken = true
        found = m
        return true
      end
    end
    return false
  end, 10)
  return found or {}
end
local function request(command, arguments)
  seq = seq + 1
  local body = vim.fn.json_encode({ seq = seq, type = 'request', command = command, arguments = arguments or vim.empty_dict() })
  stdin:write('Content-Length: ' .. #body .. '\r\n\r\n' .. body)
  local mine = seq
  return take(function(m) return m.type == 'response' and m.request_seq == mine end)
end
local function event(name)
  return take(function(m) return m.type == 'event' and m.event == name end)
end

check(request('initialize', { adapterID = 'tamrel', clientID = 'neovim' }).success, 'initialize')
check(request('launch', config).success, 'launch with the configuration')
event('initialized')
local placed = request('setBreakpoints', { source = { path = config.program }, breakpoints = { { line = 7 } } })
check(placed.body and placed.body.breakpoints[1].verified, 'the breakpoint holds')
request('configurationDone')
check(event('stopped').body.reason == 'breakpoint', 'stopped at the breakpoint')
local frames = request('stackTrace', { threadId = 1 }).body.stackFrames
check(#frames == 2 and frames[1].name == 'fact' and frames[1].line == 7 and frames[2].name == 'main',
  'the calls: ' .. vim.inspect(frames))
check(request('evaluate', { expression = 'smaller', frameId = frames[1].id }).body.result == '1', 'smaller = 1')
request('stepBack', { threadId = 1 })
event('stopped')
frames = request('stackTrace', { threadId = 1 }).body.stackFrames
check(frames[1].line == 6, 'a step back to line 6: ' .. frames[1].line)
request('setBreakpoints', { source = { path = config.program }, breakpoints = {} })
request('continue', { threadId = 1 })
event('terminated')
local out = ''
for _, m in ipairs(seen) do
  if m.event == 'output' and m.body.category == 'stdout' then out = out .. m.body.output end
end
check(out == 'fact 1 = 1\nfact 2 = 2\nfact 3 = 6\nfact 4 = 24\ndone\n', 'the output: ' .. out)
request('disconnect')
handle:close()

local result = io.open(os.getenv('TAMI_NVIM_RESULT'), 'w')
result:write(#failures == 0 and 'ok' or table.concat(failures, '\n'))
result:close()
vim.cmd('qall!')
