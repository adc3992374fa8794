// A collection argument of the control (cSpeeds of GetSpeeds, cCds of GetCds),
// in/out. A caller passes either
//  - an object with an Add method (a collection of its language): Add is called
//    with each item the member adds, or
//  - a variable by reference (what a script passes for a plain variable): it
//    receives an array of VARIANT holding what it held before (Empty, or such an
//    array) followed by the items the member adds.
// Anything else (a value not by reference, a string, Null) is a type mismatch.
#pragma once

#include <windows.h>
#include <oaidl.h>

#include "control/collection.h"
#include "control/variant.h"

namespace velmora::com {

class CollectionArgument {
public:
    CollectionArgument() = default;
    ~CollectionArgument();
    CollectionArgument(const CollectionArgument&) = delete;
    CollectionArgument& operator=(const CollectionArgument&) = delete;

    // Takes the caller's argument; DISP_E_TYPEMISMATCH when it is neither form.
    HRESULT take(VARIANT& argument);
    // What the member fills.
    control::VariantCollection& items() { return items_; }
    // After the member ran: the items it added reach the caller.
    HRESULT giveBack();

private:
    IDispatch* object_ = nullptr;
    VARIANT* variable_ = nullptr;
    int32_t held_ = 0;  // items the caller's array held before
    control::VariantCollection items_;
};

}  // namespace velmora::com
