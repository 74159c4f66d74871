// OlvixService: starts Olvix for the user at the screen when a logger is plugged in.

#include "service/COlvixServiceApp.h"

int main(int argc, char** argv) {
    return COlvixServiceApp::run(argc, argv);
}
