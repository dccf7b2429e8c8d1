# A wooden creak rising as the plank tips: a stick-slip pulse train through the wood's resonances.
gen pulses.wav synth 0.7 square 28-52 0 0 6 vol 0.3 tremolo 7 40
fx pulses.wav low.wav vol 0.8 bandpass 520 6q
fx pulses.wav high.wav vol 0.5 bandpass 1350 8q
mix wood.wav low.wav high.wav
fx wood.wav effect.wav fade h 0.08 0.7 0.2 gain -n -5
