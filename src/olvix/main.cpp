// Olvix: the desktop program for the temperature logger.

#include "gui/app/COlvixApp.h"

int main(int argc, char** argv) {
    COlvixApp app(argc, argv);
    return app.InitInstance();
}
