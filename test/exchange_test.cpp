#include "test/plugin_fixture.h"
