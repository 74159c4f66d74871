#pragma once

// Waits until the display server has carried out everything this program has sent it so far, a frame
// of the window among them: what was painted is then on the screen. On X11 this is one round trip to
// the server; on other window systems (and without one) it returns at once.
void waitForDisplayServer();
