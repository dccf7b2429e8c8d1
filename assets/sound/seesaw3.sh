# A short creak-creak: two quick strokes of the plank.
gen up.wav synth 0.3 square 35-60 0 0 6 vol 0.3 tremolo 9 30 fade h 0.05 0.3 0.1
gen down.wav synth 0.35 square 55-32 0 0 6 vol 0.3 tremolo 8 30 fade h 0.05 0.35 0.12
at 0.08 down.wav down_later.wav
concat pulses.wav up.wav down_later.wav
fx pulses.wav low.wav vol 0.8 bandpass 600 6q
fx pulses.wav high.wav vol 0.5 bandpass 1500 8q
mix wood.wav low.wav high.wav
fx wood.wav effect.wav gain -n -5
