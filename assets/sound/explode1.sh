# An explosion: a sharp blast, a rumbling body of overdriven low noise and a falling boom.
gen blast.wav synth 0.15 whitenoise synth 0.15 exp amod 5 0 0 0 vol 0.3 highpass 800
gen rumble.wav synth 1.6 brownnoise synth 1.6 exp amod 0.5 0 0 0 vol 0.5 lowpass 450 overdrive 12 vol 0.45
gen boom.wav synth 1.2 sine 75-28 synth 1.2 exp amod 0.7 0 0 0 vol 0.4
mix all.wav blast.wav rumble.wav boom.wav
fx all.wav effect.wav reverb 40 50 60 fade 0 1.6 0.4 gain -n -1
