/*
 * Rethrows the exception being handled to sort it by type, passing a Failure through and giving
 * others a number.
 */
#include "control/caught.h"

#include <exception>
#include <filesystem>
#include <new>

namespace velmora::control {

Failure caughtFailure() {
    try {
        throw;
    } catch (const Failure& failure) {
        return failure;
    } catch (const std::bad_alloc&) {
        return Failure(kOutOfMemory, "cVelmora", "Out of memory");
    } catch (const std::filesystem::filesystem_error& e) {
        // Must precede std::exception, its base, or file errors would become kInternalError.
        return Failure(kPathFileAccess, "cVelmora", e.what());
    } catch (const std::exception& e) {
        return Failure(kInternalError, "cVelmora", e.what());
    } catch (...) {
        return Failure(kInternalError, "cVelmora", "Internal error");
    }
}

}  // namespace velmora::control
