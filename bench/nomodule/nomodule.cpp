// SPDX-License-Identifier: MIT
// A main module that accepts the start and does nothing else: every hook keeps the
// SDK's default.
#include "imainfilter.h"

class IMainCallback;

namespace {

class NoWorkFilter final : public IMainFilter
{
public:
    bool Init() override { return true; }
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) IMainFilter* Main_Create(IMainCallback*)
{
    return new NoWorkFilter;
}

__attribute__((visibility("default"))) void Main_Delete(IMainFilter* filter)
{
    delete static_cast<NoWorkFilter*>(filter);
}

}
