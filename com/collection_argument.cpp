/*
 * Carries items between a caller's VARIANT and the control's own collection. take works out the
 * form of the argument and keeps either object_ or variable_; the member then fills items_, and
 * giveBack follows whichever pointer was kept. An object is held by a reference until destruction,
 * whereas a variable is the caller's storage and has to outlive giveBack.
 */
#include "com/collection_argument.h"

#include <oleauto.h>

#include "com/variants.h"

namespace velmora::com {

namespace {

// The elements of a one-dimensional array of VARIANT, appended to `items`.
HRESULT readArray(SAFEARRAY* array, control::VariantCollection& items) {
    if (!array || ::SafeArrayGetDim(array) != 1) return DISP_E_TYPEMISMATCH;
    // Bounds are inclusive, and these starting values describe an empty array.
    LONG lower = 0, upper = -1;
    ::SafeArrayGetLBound(array, 1, &lower);
    ::SafeArrayGetUBound(array, 1, &upper);
    for (LONG i = lower; i <= upper; ++i) {
        VARIANT element;
        ::VariantInit(&element);
        HRESULT hr = ::SafeArrayGetElement(array, &i, &element);
        control::Variant item;
        if (SUCCEEDED(hr)) hr = fromVariant(element, item);
        ::VariantClear(&element);
        if (FAILED(hr)) return hr;
        items.Add(item);
    }
    return S_OK;
}

}  // namespace

CollectionArgument::~CollectionArgument() {
    if (object_) object_->Release();
}

HRESULT CollectionArgument::take(VARIANT& argument) {
    VARIANT* value = &argument;
    if (V_VT(value) == (VT_BYREF | VT_VARIANT)) {
        value = V_VARIANTREF(value);
        variable_ = value;
    }
    IDispatch* object = nullptr;
    if (V_VT(value) == VT_DISPATCH) object = V_DISPATCH(value);
    if (V_VT(value) == (VT_BYREF | VT_DISPATCH)) object = *V_DISPATCHREF(value);
    // A null object pointer falls through and ends as a type mismatch.
    if (object) {
        object_ = object;
        object_->AddRef();
        // An object found inside a variable is filled through Add, so the variable itself is left
        // as it is.
        variable_ = nullptr;
        return S_OK;
    }
    if (!variable_) return DISP_E_TYPEMISMATCH;
    if (V_VT(variable_) == VT_EMPTY) return S_OK;
    if (V_VT(variable_) != (VT_ARRAY | VT_VARIANT)) return DISP_E_TYPEMISMATCH;
    const HRESULT hr = readArray(V_ARRAY(variable_), items_);
    held_ = items_.Count();
    return hr;
}

HRESULT CollectionArgument::giveBack() {
    if (object_) {
        OLECHAR name[] = L"Add";
        LPOLESTR names[] = {name};
        DISPID add = DISPID_UNKNOWN;
        HRESULT hr = object_->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &add);
        // Items count from 1. held_ is still 0 for an object, so every item goes to Add; the first
        // failure ends the loop, with earlier items already added.
        for (int32_t i = held_ + 1; SUCCEEDED(hr) && i <= items_.Count(); ++i) {
            VARIANT item;
            ::VariantInit(&item);
            hr = toVariant(items_.Item(i), &item);
            DISPPARAMS params{&item, nullptr, 1, 0};
            if (SUCCEEDED(hr)) hr = object_->Invoke(add, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, nullptr, nullptr, nullptr);
            ::VariantClear(&item);
        }
        return hr;
    }
    // Old items are written again with the new ones: 2 held and 3 added make 5 elements, with
    // Item(1) at index 0.
    SAFEARRAY* array = ::SafeArrayCreateVector(VT_VARIANT, 0, ULONG(items_.Count()));
    if (!array) return E_OUTOFMEMORY;
    HRESULT hr = S_OK;
    for (LONG i = 0; SUCCEEDED(hr) && i < items_.Count(); ++i) {
        VARIANT item;
        ::VariantInit(&item);
        hr = toVariant(items_.Item(i + 1), &item);
        if (SUCCEEDED(hr)) hr = ::SafeArrayPutElement(array, &i, &item);
        ::VariantClear(&item);
    }
    // The caller's variable is cleared only once the whole array is filled, so a failure here
    // leaves it unchanged.
    if (FAILED(hr)) {
        ::SafeArrayDestroy(array);
        return hr;
    }
    ::VariantClear(variable_);
    V_VT(variable_) = VT_ARRAY | VT_VARIANT;
    // From here the variable owns the array.
    V_ARRAY(variable_) = array;
    return S_OK;
}

}  // namespace velmora::com
