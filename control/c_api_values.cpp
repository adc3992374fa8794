// The C interface's values: variants, collections, released memory, the
// dispatch table as C data, and the events as callbacks.
#include <cstdlib>
#include <cstring>
#include <new>

#include "control/c_api_support.h"
#include "control/dispatch.h"

namespace velmora::control::capi {

namespace {

constexpr const char* kSource = "velmora C interface";

// Two strings get three slots: the zeroed extra one ends the array with a null pointer and keeps
// the request above zero bytes for an empty list.
char** copyStrings(const std::vector<std::string>& strings) {
    char** array = static_cast<char**>(std::calloc(strings.size() + 1, sizeof(char*)));
    if (!array) throw std::bad_alloc();
    for (size_t i = 0; i < strings.size(); ++i) {
        try {
            array[i] = copyString(strings[i]);
        } catch (...) {
            // i is the number of copies already made: when the third fails, i is 2, so two strings
            // and the array are freed before the failure travels on.
            velmora_free_strings(array, int32_t(i));
            throw;
        }
    }
    return array;
}

}  // namespace

// Uses malloc because velmora_free calls free. The length comes from size(), so an embedded null
// is copied, though a C reader stops there.
char* copyString(const std::string& s) {
    char* copy = static_cast<char*>(std::malloc(s.size() + 1));
    if (!copy) throw std::bad_alloc();
    std::memcpy(copy, s.data(), s.size());
    copy[s.size()] = '\0';
    return copy;
}

Variant fromC(const velmora_variant& value) {
    switch (value.type) {
    case VELMORA_VT_EMPTY: return Variant();
    case VELMORA_VT_BOOLEAN: return Variant(value.boolean != 0);
    case VELMORA_VT_INTEGER: return Variant(value.integer);
    case VELMORA_VT_LONG: return Variant(value.long_value);
    case VELMORA_VT_STRING: return Variant(text(value.string));
    case VELMORA_VT_STRING_ARRAY: {
        // A null array is fine with count 0; a positive count needs one, since the loop below
        // reads its elements.
        if (value.string_count < 0 || (value.string_count > 0 && !value.strings))
            raise(kInvalidArgument, kSource, "a string array variant needs string_count strings");
        std::vector<std::string> strings;
        // A null element becomes an empty string, so the count is preserved.
        for (int32_t i = 0; i < value.string_count; ++i) strings.push_back(text(value.strings[i]));
        return Variant(std::move(strings));
    }
    case VELMORA_VT_COLLECTION:
        if (!value.collection) raise(kObjectNotSet, kSource, "a collection variant holds no collection");
        return Variant(value.collection->items);
    default: break;
    }
    raise(kTypeMismatch, kSource, "unknown variant type code " + std::to_string(value.type));
}

// Builds the result in a local and assigns it last, so a throw leaves *out as it was. What *out
// held before is overwritten without being freed; a caller reusing a variant clears it first.
void toC(const Variant& value, velmora_variant* out) {
    velmora_variant v{};
    // A plain cast, so the VarType values have to stay equal to the VELMORA_VT_ codes that fromC
    // switches on.
    v.type = int32_t(value.type());
    switch (value.type()) {
    case VarType::Boolean: v.boolean = automationBoolean(value.asBoolean()); break;
    case VarType::Integer: v.integer = value.asInteger(); break;
    case VarType::Long: v.long_value = value.asLong(); break;
    case VarType::String: v.string = copyString(value.asString()); break;
    case VarType::StringArray:
        v.strings = copyStrings(value.asStrings());
        v.string_count = int32_t(value.asStrings().size());
        break;
    case VarType::Empty: break;
    // Collections end here too: they can be passed in but not returned as a value.
    default: raise(kTypeMismatch, kSource, std::string("a ") + varTypeName(value.type()) + " cannot be returned");
    }
    *out = v;
}

// ---- events ----

void CallbackSink::toHandler(int32_t dispid, std::vector<velmora_variant> args) {
    // The argument array lives only for this call; a handler that needs it later copies the
    // contents.
    if (handler_) handler_(handlerContext_, dispid, args.data(), int32_t(args.size()));
}

// Like the other events, it calls the struct's callback first, then the handler with the dispatch
// id. Each is optional and independent of the other.
void CallbackSink::ClosingSession() {
    if (events_.closing_session) events_.closing_session(events_.context);
    toHandler(kDispClosingSession, {});
}

void CallbackSink::Finished() {
    if (events_.finished) events_.finished(events_.context);
    toHandler(kDispFinished, {});
}

void CallbackSink::StartBurning() {
    if (events_.start_burning) events_.start_burning(events_.context);
    toHandler(kDispStartBurning, {});
}

void CallbackSink::BurnProgress(int16_t nPercent) {
    if (events_.burn_progress) events_.burn_progress(events_.context, nPercent);
    velmora_variant percent{};
    // The type must match the field filled in: the percentage travels as an integer, while Error
    // sends its number as a long.
    percent.type = VELMORA_VT_INTEGER;
    percent.integer = nPercent;
    toHandler(kDispBurnProgress, {percent});
}

void CallbackSink::Error(int32_t ErrNum, const std::string& ErrDescription) {
    if (events_.error) events_.error(events_.context, ErrNum, ErrDescription.c_str());
    velmora_variant number{}, description{};
    number.type = VELMORA_VT_LONG;
    number.long_value = ErrNum;
    description.type = VELMORA_VT_STRING;
    // Borrowed from the event's string, so the handler must neither free it nor run
    // velmora_variant_clear on its arguments.
    description.string = const_cast<char*>(ErrDescription.c_str());  // read only, during the call
    toHandler(kDispError, {number, description});
}

}  // namespace velmora::control::capi

using namespace velmora::control;
using namespace velmora::control::capi;

extern "C" {

void velmora_free(void* string) { std::free(string); }

// Accepts a null array and null elements. count must be the number of strings stored, since the
// array's closing null is not looked for.
void velmora_free_strings(char** strings, int32_t count) {
    if (!strings) return;
    for (int32_t i = 0; i < count; ++i) std::free(strings[i]);
    std::free(strings);
}

// Frees the string and the array, then resets to empty, so a second clear is harmless. A
// collection pointer is only dropped; the collection remains its owner's to free.
void velmora_variant_clear(velmora_variant* value) {
    if (!value) return;
    std::free(value->string);
    velmora_free_strings(value->strings, value->string_count);
    *value = velmora_variant{};
}

// The nothrow form keeps an allocation failure from leaving as an exception: the caller gets null.
velmora_collection* velmora_collection_new(void) { return new (std::nothrow) velmora_collection; }
void velmora_collection_free(velmora_collection* collection) { delete collection; }
int32_t velmora_collection_count(const velmora_collection* collection) {
    return collection ? collection->items.Count() : 0;
}

// The index starts at 1, so 0 returns kSubscriptOutOfRange. With no control involved, only the
// number comes back, without a text. The item is a copy to release with velmora_variant_clear.
int32_t velmora_collection_item(const velmora_collection* collection, int32_t index, velmora_variant* item) {
    return guarded([&] {
        if (!collection || !item) velmora::raise(velmora::kInvalidArgument, "velmora_collection_item", "no collection or item");
        toC(collection->items.Item(index), item);
    });
}

int32_t velmora_collection_add(velmora_collection* collection, const velmora_variant* item) {
    return guarded([&] {
        if (!collection || !item) velmora::raise(velmora::kInvalidArgument, "velmora_collection_add", "no collection or item");
        // Refused before conversion, which keeps collections flat and means that none can come to
        // contain itself.
        if (item->type == VELMORA_VT_COLLECTION)
            velmora::raise(velmora::kTypeMismatch, "velmora_collection_add", "a collection cannot hold a collection");
        // fromC copies strings and arrays, so the caller still owns and releases its item.
        collection->items.Add(fromC(*item));
    });
}

void velmora_collection_clear(velmora_collection* collection) {
    if (collection) collection->items.Clear();
}

// The table is built on the first call and lives until the program ends; the caller must not free
// it. count may be null.
const velmora_dispatch_info* velmora_dispatch_table(int32_t* count) {
    struct CTable {
        std::vector<velmora_arg_info> args;  // two slots per entry
        std::vector<velmora_dispatch_info> entries;
        CTable() {
            const auto table = dispatchTable();
            args.reserve(table.size() * 2);
            for (const DispatchEntry& e : table)
                for (const ArgInfo& a : e.args) args.push_back({a.name, int32_t(a.type), a.byRef ? 1 : 0});
            // Runs after args is complete, because growth could move the elements these pointers
            // address. The offset relies on two slots per entry, used or not: entry 3 starts at
            // slot 6, and argCount says how many count.
            for (size_t i = 0; i < table.size(); ++i) {
                const DispatchEntry& e = table[i];
                entries.push_back({e.dispid, int32_t(e.iface), e.member, int32_t(e.kind), int32_t(e.result),
                                   e.argCount, &args[i * 2]});
            }
        }
    };
    static const CTable table;
    if (count) *count = int32_t(table.entries.size());
    return table.entries.data();
}

}  // extern "C"
