#pragma once

#include <memory>
#include <string_view>

#include "platform/platform.h"

namespace wirpel {

// Makes the file of `target` anew holding exactly the bytes, whole or not at all.
void replaceWith(Platform& platform, const ReplaceTarget& target, std::string_view bytes, bool durable,
                 bool replaceExisting = true);

}  // namespace wirpel
