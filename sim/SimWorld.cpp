#include "sim/SimWorld.h"

#include <cstdlib>
#include <sstream>
#include <string>

namespace plenk::sim {

SimWorld& DefaultWorld()
{
    // Never destroyed: unplugging at exit would notify listeners that are gone by then.
    static SimWorld& world = *[] {
        auto* made = new SimWorld;
        SimWorld& w = *made;
        w.backend = std::make_shared<hid::SimHidBackend>();
        w.mouse = SimMouse::Create(w.backend);
        const char* env = std::getenv("PLENK_SIM_FACES");
        std::stringstream faces(env && *env ? env : "cable");
        std::string face;
        while (std::getline(faces, face, ',')) {
            if (face == "cable")
                w.mouse->Plug(Face::Cable);
            else if (face == "receiver")
                w.mouse->Plug(Face::Receiver);
            else if (face == "ble")
                w.mouse->Plug(Face::Ble);
        }
        return made;
    }();
    return world;
}

namespace {
// The HID layer asks for the simulated bus only when PLENK_DEVICE=sim.
const bool g_registered = [] {
    hid::SetSimBackendFactory([] { return std::static_pointer_cast<hid::IHidBackend>(DefaultWorld().backend); });
    return true;
}();
} // namespace

} // namespace plenk::sim
