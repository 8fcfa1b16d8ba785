// Doors that share a world: who's online, messages between nodes, shared
// files with record locks and score tables, for every door on the kit. See
// nodes/README.md and the door author's guide.
#pragma once

#include "nodes/data_folder.h"
#include "nodes/identity.h"
#include "nodes/mailbox.h"
#include "nodes/node.h"
#include "nodes/registry.h"
#include "nodes/scores.h"
#include "nodes/shared_file.h"
