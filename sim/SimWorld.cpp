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
        // PLENK_SIM_STAMPS (a comma list of up to four numbers): the profile stamps the mouse
        // holds, as one that an earlier run synchronised.
        if (const char* stamps = std::getenv("PLENK_SIM_STAMPS"); stamps && *stamps) {
            std::stringstream list(stamps);
            std::string stamp;
            w.mouse->Mutate([&](MouseState& s) {
                for (size_t i = 0; i < s.stamps.size() && std::getline(list, stamp, ','); ++i)
                    s.stamps[i] = static_cast<uint16_t>(std::strtoul(stamp.c_str(), nullptr, 10));
            });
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
