ardour {
	["type"]    = "dsp",
	name        = "pelnoro test note",
	category    = "Utility",
	license     = "MIT",
	author      = "pelnoro",
	description = [[One note at a fixed place of the timeline, for the instrument's tests: Ardour 7.3's Lua cannot make a MIDI region.]]
}

-- Where the note starts and ends on the timeline, in samples; its key and velocity.
local ON, OFF, KEY, VELOCITY = 48000, 48000 + 29760, 72, 127

function dsp_ioconfig ()
	return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end

function dsp_run (_, _, n_samples)
	if not Session:transport_rolling () then return end
	local first = Session:transport_sample ()
	local n = 1
	for _, event in ipairs ({ { ON, 0x90 }, { OFF, 0x80 } }) do
		local at = event[1] - first
		if at >= 0 and at < n_samples then
			midiout[n] = { time = at + 1, data = { event[2], KEY, VELOCITY } }
			n = n + 1
		end
	end
end
