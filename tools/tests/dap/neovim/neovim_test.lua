-- The README's Neovim set-up in Debian's real Neovim, headless: the snippet (taken from the
-- README by neovim_test.sh, so the two cannot drift) runs over a minimal stand-in for the
-- nvim-dap module (nvim-dap itself is in neither Debian nor npm); examples/main.as must get
-- the filetype kvoscript, its configuration must resolve, the keys must call the client,
-- the filetype and a session's end must run the adapter's warm-up (kvodbg-dap --warm: the
-- keeper it starts is there to see), and the adapter command the snippet names must start
-- and answer initialize when Neovim spawns it. What the snippet does at Neovim's exit is
-- seen by neovim_test.sh afterwards. Every wait is bounded. Exits 0 when all holds, 1 with
-- the reasons otherwise.
local failures = {}
local function check(ok, what)
  if not ok then table.insert(failures, what) end
end

-- The stand-in: the tables nvim-dap's users fill, and the functions they bind to keys,
-- which note that they were called.
local dap = { adapters = {}, configurations = {} }
local called = {}
for _, name in ipairs({ 'continue', 'toggle_breakpoint', 'step_over', 'step_into', 'step_out' }) do
  dap[name] = function() table.insert(called, name) end
end
-- As nvim-dap's: listeners.before and .after hold a table for each event or request, made
-- when first named; the client calls each function in it with the session and the body.
local function on_demand()
  return setmetatable({}, { __index = function(t, k) rawset(t, k, {}); return rawget(t, k) end })
end
dap.listeners = { before = on_demand(), after = on_demand() }
package.loaded['dap'] = dap

-- The jobs the snippet starts, with their command lines, as they are started.
local jobs = {}
local jobstart = vim.fn.jobstart
vim.fn.jobstart = function(cmd, opts)
  local id = jobstart(cmd, opts)
  table.insert(jobs, { id = id, cmd = cmd })
  return id
end

-- The snippet runs as the user's init.lua does, before Neovim turns filetype detection on.
dofile(vim.env.KVO_NEOVIM_SNIPPET)

function KvoRun(script)
  vim.cmd('edit ' .. vim.fn.fnameescape(script))
  check(vim.bo.filetype == 'kvoscript', 'the filetype of ' .. script .. ' is "' .. vim.bo.filetype .. '"')

  local configs = dap.configurations[vim.bo.filetype] or {}
  local config = configs[1]
  check(config ~= nil, 'no configuration for the filetype ' .. vim.bo.filetype)
  config = config or {}
  check(config.request == 'launch', 'the configuration is no launch')
  check(config.program == '${file}', 'the program is not the current file')
  -- As the client resolves ${file}: the current buffer's full path.
  local program = (config.program or ''):gsub('%${file}', vim.fn.expand('%:p'))
  check(program == vim.fn.fnamemodify(script, ':p'), 'the program resolves to ' .. program)
  local adapter = dap.adapters[config.type or ''] or {}
  check(adapter.type == 'executable', 'no executable adapter "' .. tostring(config.type) .. '"')

  -- The filetype ran the warm-up, as its wrapper takes it, and so does a session's end;
  -- each answers at once, and what the first started runs (neovim_test.sh stopped any other
  -- keeper first, or started the one it expects to find).
  local warm_cmd = { 'bash', adapter.args and adapter.args[1] or '?', '--warm', '600' }
  local function warmed(what)
    local job = jobs[#jobs]
    check(job and vim.deep_equal(job.cmd, warm_cmd),
          what .. ' ran ' .. (job and table.concat(job.cmd, ' ') or 'nothing') .. ', not ' .. table.concat(warm_cmd, ' '))
    if job then
      check(vim.fn.jobwait({ job.id }, 60000)[1] == 0, what .. ': the warm-up did not answer within 60 s, or failed')
    end
  end
  warmed('the filetype kvoscript')
  local warm_script = vim.fn.fnamemodify(warm_cmd[2], ':h') .. '/kvodbg-warm'
  local status = vim.fn.system({ 'bash', warm_script, 'status' })
  check(status:match('^warm') ~= nil, 'after the filetype the warm-up status is ' .. status)
  local ended = dap.listeners.after.event_terminated.kvodebug
  check(type(ended) == 'function', 'no listener after a session\'s end')
  if type(ended) == 'function' then
    local before = #jobs
    ended({}, {})
    check(#jobs == before + 1, 'a session\'s end started no job')
    warmed('a session\'s end')
  end

  -- The keys, pressed in turn, call the client's functions.
  local keys = { '<F9>', '<F5>', '<F10>', '<F11>', '<S-F11>' }
  for _, key in ipairs(keys) do
    vim.api.nvim_feedkeys(vim.api.nvim_replace_termcodes(key, true, false, true), 'x', false)
  end
  check(table.concat(called, ' ') == 'toggle_breakpoint continue step_over step_into step_out',
        'the keys ' .. table.concat(keys, ' ') .. ' called: ' .. table.concat(called, ' '))

  -- The adapter, spawned as the client spawns it, must answer initialize.
  local stdin, stdout = vim.loop.new_pipe(false), vim.loop.new_pipe(false)
  local stderr, diagnostics = vim.loop.new_pipe(false), '' 
  local exited, code = false, nil
  local handle = vim.loop.spawn(adapter.command or 'false', {
    args = adapter.args, stdio = { stdin, stdout, stderr }, detached = true,
  }, function(c)
    exited, code = true, c
  end)
  check(handle ~= nil, 'the adapter command did not start')
  local received, answered = '', nil
  if handle then
    stderr:read_start(function(_, data) diagnostics = diagnostics .. (data or '') end)
    stdout:read_start(function(_, data)
      if not data then return end
      received = received .. data
      local length, body = received:match('Content%-Length: (%d+)\r\n\r\n(.*)')
      if length and #body >= tonumber(length) then
        answered = vim.json.decode(body:sub(1, tonumber(length)))
      end
    end)
    local request = vim.json.encode({ seq = 1, type = 'request', command = 'initialize',
                                      arguments = { adapterID = 'kvodebug', clientID = 'neovim' } })
    stdin:write('Content-Length: ' .. #request .. '\r\n\r\n' .. request)
    vim.wait(90000, function() return answered ~= nil or exited end, 20)
    check(answered and answered.command == 'initialize' and answered.success,
          'no answer to initialize: ' .. received)
    check(answered and answered.body and answered.body.supportsConfigurationDoneRequest,
          'the answer has no capabilities')
    stdin:close() -- the end of its input ends it
    vim.wait(90000, function() return exited end, 20)
    check(exited and code == 0, 'the adapter did not end (exit code ' .. tostring(code) .. ')'
          .. (diagnostics ~= '' and ('; it said: ' .. diagnostics) or ''))
  end

  if #failures == 0 then
    io.stdout:write('the README\'s Neovim set-up works in Neovim ' .. tostring(vim.version().major)
                    .. '.' .. tostring(vim.version().minor) .. '.' .. tostring(vim.version().patch) .. '\n')
    vim.cmd('qall!')
  else
    io.stdout:write('FAIL: ' .. table.concat(failures, '\nFAIL: ') .. '\n')
    vim.cmd('cquit!')
  end
end
