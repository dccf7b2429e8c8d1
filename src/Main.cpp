// The application object; see Main.h.
