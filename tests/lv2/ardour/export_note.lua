-- Run by ardour_export.py in ardour7-lua: a session on the dummy backend with a
-- MIDI track whose instrument is the plugin, one note from the test note
-- generator before it, the controls of the run, and the session's first
-- seconds exported as WAV. The generator is found among the scripts of
-- Ardour's configuration folder.
--   ardour7-lua export_note.lua SESSION_DIR EXPORT_DIR SECONDS
-- with PELNORO_CONTROLS, the values of the plugin's control inputs in their
-- order, separated by spaces (not arguments, which could look like options).
local session_dir, export_dir, seconds = arg[1], arg[2], tonumber (arg[3])
local values = {}
for word in (os.getenv ("PELNORO_CONTROLS") or ""):gmatch ("%S+") do values[#values + 1] = tonumber (word) end
local function fail (message)
	io.stderr:write ("export_note.lua: " .. message .. "\n")
	if Session then close_session () end
	os.exit (1)
end

assert (AudioEngine:set_backend ("None (Dummy)", "", ""), "no dummy backend")
local session = create_session (session_dir, "pelnoro", 48000)
if not session then fail ("no session in " .. session_dir) end

-- Every reference to the session's objects is the function's own, so that
-- all are collected before the session closes: Ardour 7.3 frees a track or
-- an export held by Lua after its session, into a freed heap (an abort at
-- the close in about one run of four).
local function make_and_export ()
	-- The track is made without an instrument, which is added after the
	-- note generator: made with one, Ardour 7.3 now and then registers the
	-- track's output port twice and throws ("Port already exists").
	local tracks = Session:new_midi_track (ARDOUR.ChanCount (ARDOUR.DataType ("midi"), 1),
		ARDOUR.ChanCount (ARDOUR.DataType ("audio"), 1), true, ARDOUR.PluginInfo (), nil, nil, 1,
		"Instrument", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true, false)
	if tracks:empty () then fail ("no MIDI track") end
	local track = tracks:front ()
	local note = ARDOUR.LuaAPI.new_luaproc (Session, "pelnoro test note")
	if note:isnil () then fail ("no test note generator") end
	if track:add_processor_by_index (note, 0, nil, true) ~= 0 then fail ("the generator was not added") end
	local instrument = ARDOUR.LuaAPI.new_plugin (Session, "urn:pelnoro:instrument", ARDOUR.PluginType.LV2, "")
	if instrument:isnil () then fail ("Ardour does not find urn:pelnoro:instrument") end
	if track:add_processor_by_index (instrument, 1, nil, true) ~= 0 then fail ("the instrument was not added") end

	for i, value in ipairs (values) do
		local which = i - 1
		ARDOUR.LuaAPI.set_processor_param (instrument, which, value)
		local now, ok = ARDOUR.LuaAPI.get_processor_param (instrument, which)
		if not ok or math.abs (now - value) > 1e-6 * math.max (1, math.abs (value)) then
			fail (string.format ("control %d is %s, not %s", which, tostring (now), tostring (value)))
		end
	end

	local export = Session:simple_export ()
	export:set_folder (export_dir)
	export:set_name ("pelnoro")
	export:set_range (0, math.floor (seconds * Session:nominal_sample_rate ()))
	-- The preset of the export folder of the configuration: 32-bit WAV
	-- at the session's rate, no dither, no analysis.
	if not export:set_preset ("8a3c2d51-6e7f-4b90-a1c2-d3e4f5a6b7c8") then fail ("no WAV preset") end
	if not export:run_export () then fail ("the export failed") end
	-- Said at once: what follows is Ardour's own tearing down.
	print ("export written")
	io.stdout:flush ()
end

make_and_export ()
collectgarbage ()
close_session ()
