// The stand-in Excel with the Tavlera add-in loaded, once per generation.
#pragma once

#include "tests/host/host_fixture.h"

namespace hosttest {

class TavleraTest : public AddInTest {
protected:
    TavleraTest() : AddInTest(TAVLERA_ADDIN) {}
};

} // namespace hosttest
