// The door author's test kit: include this one header (and testing/gtest.h
// for GoogleTest's checks and fixture).
#pragma once

#include "testing/door.h"
#include "testing/drop_files.h"
#include "testing/golden.h"
#include "testing/keys.h"
#include "testing/nodes.h"
#include "testing/screen.h"
