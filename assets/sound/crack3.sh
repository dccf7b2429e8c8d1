# The shell giving way: a crunch of quick snaps over a short low break.
gen s1.wav synth 0.06 whitenoise synth 0.06 exp amod 16 0 0 0 vol 0.5 bandpass 3500 1q
gen s2.wav synth 0.05 whitenoise synth 0.05 exp amod 20 0 0 0 vol 0.4 bandpass 2200 1q
gen s3.wav synth 0.08 whitenoise synth 0.08 exp amod 12 0 0 0 vol 0.5 bandpass 2800 1q
gen s4.wav synth 0.05 whitenoise synth 0.05 exp amod 20 0 0 0 vol 0.3 bandpass 4200 1q
gen s5.wav synth 0.12 whitenoise synth 0.12 exp amod 8 0 0 0 vol 0.35 bandpass 1500 0.8q
gen body.wav synth 0.25 brownnoise synth 0.25 exp amod 4 0 0 0 vol 0.6 lowpass 700
at 0.03 s2.wav s2l.wav
at 0.07 s3.wav s3l.wav
at 0.12 s4.wav s4l.wav
at 0.15 s5.wav s5l.wav
mix all.wav s1.wav s2l.wav s3l.wav s4l.wav s5l.wav body.wav
fx all.wav effect.wav fade 0 0.3 0.04 gain -n -2
