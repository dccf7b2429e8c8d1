# A falling tone: two sinking notes and a long slide down, soft-edged like a muted horn.
note() { # note OUT LENGTH FREQS
    gen "$1" synth "$2" sawtooth "$3" vol 0.5 lowpass 1400 lowpass 2400 fade h 0.02 "$2" 0.05
}
note n1.wav 0.22 392
note n2.wav 0.22 370
note n3.wav 0.7 349-220
fx n3.wav n3v.wav tremolo 6 25
concat all.wav n1.wav n2.wav n3v.wav
fx all.wav effect.wav fade 0 1.14 0.25 gain -n -5
