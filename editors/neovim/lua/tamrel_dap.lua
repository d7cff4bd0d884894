-- The Tamrel debugger for nvim-dap, where a learner has that plugin: the
-- adapter tami-dap (set vim.g.tamrel_debugger to its path when it is not on
-- PATH) and a launch configuration of the open program. The ftplugin calls
-- setup() when nvim-dap is there; without it nothing happens.
local M = {}

function M.adapter()
  return { type = 'executable', command = vim.g.tamrel_debugger or 'tami-dap', args = {} }
end

function M.configurations()
  return {
    {
      type = 'tamrel',
      request = 'launch',
      name = 'Debug the open Tamrel program',
      program = '${file}',
      cwd = '${fileDirname}',
      stopOnEntry = false,
    },
  }
end

-- Fills nvim-dap's tables (or the given one's) once, keeping a learner's own.
function M.setup(dap)
  if dap == nil then
    local found, plugin = pcall(require, 'dap')
    if not found then
      return false
    end
    dap = plugin
  end
  dap.adapters.tamrel = dap.adapters.tamrel or M.adapter()
  dap.configurations.tamrel = dap.configurations.tamrel or M.configurations()
  return true
end

return M
