# A slower, falling creak.
gen pulses.wav synth 0.8 square 50-24 0 0 6 vol 0.3 tremolo 5 50
fx pulses.wav low.wav vol 0.8 bandpass 430 6q
fx pulses.wav high.wav vol 0.5 bandpass 1100 8q
mix wood.wav low.wav high.wav
fx wood.wav effect.wav fade h 0.1 0.8 0.25 gain -n -5
