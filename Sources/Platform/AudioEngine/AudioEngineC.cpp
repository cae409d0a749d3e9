/*
 * Adapts the engine to the C interface in AudioEngineC.h. Failures that come back as values are
 * boxed into heap zevro_error objects that the caller releases, and PlatformException is turned
 * into a zevro_exception only inside zevro_try. The play and tap calls reset the out-error to null
 * on success. On failure they fill it only when the engine supplied an error. A C tap is a
 * function pointer and context wrapped in a CTap, which the engine calls through a static
 * trampoline. Strings read from error and exception objects point into those objects and stay
 * valid until the object is released.
 */
#include "Platform/AudioEngine/AudioEngineC.h"

#include <memory>
#include <string>

#include "Platform/AudioEngine/AudioEngineBridge.h"
#include "Platform/Foundation/PlatformException.h"

struct zevro_error {
    zevro::platform::PlatformError error;
};

struct zevro_exception {
    zevro::platform::PlatformException exception;
};

namespace zevro::platform {
namespace {

// Null when the failure carries no error object, so a failed call can still leave *error null.
zevro_error* newError(const std::optional<PlatformError>& error) {
    return error ? new zevro_error{*error} : nullptr;
}

/// A C tap block carried inside the engine's tap.
struct CTap {
    zevro_tap_block block = nullptr;
    void* context = nullptr;

    // A static trampoline matching the engine's tap signature. It recovers the CTap from the
    // context and passes the engine buffer as its opaque C handle along with only the sample time.
    static void call(void* context, PCMBuffer& buffer, const AudioTime& when) {
        auto* tap = static_cast<CTap*>(context);
        tap->block(tap->context, reinterpret_cast<zevro_pcm_buffer*>(&buffer), when.sampleTime);
    }
};

}  // namespace

// Takes ownership: the PlatformError is moved out before the C object is deleted, so the caller
// must not use or release `error` afterwards. A null pointer means there was no error.
std::optional<PlatformError> adoptError(zevro_error* error) {
    if (!error) return std::nullopt;
    PlatformError result = std::move(error->error);
    delete error;
    return result;
}

}  // namespace zevro::platform

using namespace zevro::platform;

extern "C" {

zevro_error* zevro_error_create(const char* domain, int64_t code, const char* description) {
    // Null strings are stored as empty, so the accessors below always return non-null text.
    return new zevro_error{PlatformError{domain ? domain : "", code, description ? description : ""}};
}

// The pointer stays valid only while the error object lives.
const char* zevro_error_domain(const zevro_error* error) { return error->error.domain.c_str(); }

int64_t zevro_error_code(const zevro_error* error) { return error->error.code; }

const char* zevro_error_description(const zevro_error* error) {
    return error->error.localizedDescription.c_str();
}

void zevro_error_release(zevro_error* error) { delete error; }

// Only PlatformException is caught; any other exception propagates through to the C caller. With
// `caught` null, a raised PlatformException still yields false, but no object is allocated.
bool zevro_try(zevro_try_body body, void* context, zevro_exception** caught) {
    if (caught) *caught = nullptr;
    try {
        body(context);
        return true;
    } catch (const PlatformException& exception) {
        if (caught) *caught = new zevro_exception{exception};
        return false;
    }
}

const char* zevro_exception_name(const zevro_exception* exception) { return exception->exception.name().c_str(); }

const char* zevro_exception_reason(const zevro_exception* exception) {
    const auto& reason = exception->exception.reason();
    // Null when the exception has no reason; otherwise the pointer lives as long as the exception
    // object.
    return reason ? reason->c_str() : nullptr;
}

void zevro_exception_release(zevro_exception* exception) { delete exception; }

bool zevro_player_play(zevro_audio_player_node* player, zevro_error** error) {
    std::optional<PlatformError> failure;
    const bool started = fromC(player).play(&failure);
    // On success *error is cleared even if it held something, so callers must not pass a pointer
    // to an error they still own.
    if (error) *error = started ? nullptr : newError(failure);
    return started;
}

bool zevro_node_install_tap(zevro_audio_node* node, uint32_t bus, uint32_t bufferSize,
                            const zevro_audio_format* format, zevro_tap_block block, void* context,
                            zevro_error** error) {
    // The CTap is heap-owned so that its address outlives this call. The shared_ptr goes into the
    // TapBlock beside the raw context pointer, because the local copy is dropped on return.
    auto tap = std::make_shared<CTap>(CTap{block, context});
    TapBlock engineBlock{&CTap::call, tap.get(), tap};
    std::optional<AudioFormat> tapFormat;
    // A null C format leaves tapFormat empty, which lets the node choose its own output format.
    if (format) tapFormat = fromC(format);
    std::optional<PlatformError> failure;
    const bool installed = fromC(node).installTap(bus, bufferSize, tapFormat, std::move(engineBlock), &failure);
    if (error) *error = installed ? nullptr : newError(failure);
    return installed;
}

void zevro_node_remove_tap(zevro_audio_node* node, uint32_t bus) { fromC(node).removeTap(bus); }

}  // extern "C"
