#pragma once
// The simulated devices the program serves when PLENK_DEVICE=sim: one mouse on its own bus,
// with the faces named by PLENK_SIM_FACES (a comma list of cable, receiver, ble; default cable)
// and the profile stamps of PLENK_SIM_STAMPS (a comma list; default none).
#include <memory>

#include "platform/hid/SimHidBackend.h"
#include "sim/SimMouse.h"

namespace plenk::sim {

struct SimWorld {
    std::shared_ptr<hid::SimHidBackend> backend;
    std::shared_ptr<SimMouse> mouse;
};

// Made at first use.
SimWorld& DefaultWorld();

} // namespace plenk::sim
