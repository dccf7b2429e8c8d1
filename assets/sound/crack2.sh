# A double crack: two snaps close together, the second lower and duller.
gen first.wav synth 0.07 whitenoise synth 0.07 exp amod 15 0 0 0 vol 0.5 bandpass 2600 1q
gen second.wav synth 0.09 whitenoise synth 0.09 exp amod 11 0 0 0 vol 0.45 bandpass 1700 1q
gen knock.wav synth 0.05 sine 520-300 synth 0.05 exp amod 20 0 0 0 vol 0.35
at 0.055 second.wav second_later.wav
at 0.055 knock.wav knock_later.wav
mix all.wav first.wav second_later.wav knock_later.wav
fx all.wav effect.wav fade 0 0.16 0.02 gain -n -3
