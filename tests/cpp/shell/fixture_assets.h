// The fixture site of fixtures/site, packed by kinnest-asset-table at build time.
#pragma once

#include <span>

#include "asset_table.h"

namespace kinnest::test {

std::span<const Asset> fixture_assets();

}  // namespace kinnest::test
