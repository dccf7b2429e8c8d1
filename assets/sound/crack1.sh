# One sharp snap of a shell: a bright noise burst with a hard, woody knock underneath.
gen snap.wav synth 0.1 whitenoise synth 0.1 exp amod 12 0 0 0 vol 0.5 bandpass 3200 1.2q
gen knock.wav synth 0.05 sine 620-380 synth 0.05 exp amod 20 0 0 0 vol 0.4
mix both.wav snap.wav knock.wav
fx both.wav effect.wav fade 0 0.1 0.02 gain -n -3
