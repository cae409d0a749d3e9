/*
 * Wraps two audio calls that may raise exceptions so C callers get a bool and an optional error
 * object. Each entry point packs its arguments into a call struct and runs a trampoline under
 * zevro_try. A caught exception becomes an error in that entry point's own domain. Tap
 * installation also removes the tap from the bus whenever it does not succeed.
 */
#include "AudioShims/FentoAudioShims.h"

#include <stddef.h>

/* An exception becomes an error object with code 1 whose description is the
 * exception's reason, or its name when it has none. */
static zevro_error* errorFromException(const char* domain, const zevro_exception* exception) {
    const char* reason = zevro_exception_reason(exception);
    return zevro_error_create(domain, 1, reason != NULL ? reason : zevro_exception_name(exception));
}

struct PlayCall {
    zevro_audio_player_node* player;
    zevro_error** error;
    bool result;
};

static void play(void* context) {
    struct PlayCall* call = context;
    call->result = zevro_player_play(call->player, call->error);
}

bool FENTOPlayAudioPlayer(zevro_audio_player_node* player, zevro_error** error) {
    /* Cleared first so a caller sees NULL when nothing fails. */
    if (error != NULL) *error = NULL;
    struct PlayCall call = {player, error, false};
    zevro_exception* raised = NULL;
    /* A true return from zevro_try means nothing was raised. The player's own result passes
       through, with any error it set itself. */
    if (zevro_try(play, &call, &raised)) return call.result;
    if (error != NULL) *error = errorFromException(FENTO_AUDIO_PLAYER_ERROR_DOMAIN, raised);
    zevro_exception_release(raised);
    return false;
}

struct TapCall {
    zevro_audio_node* node;
    uint32_t bus;
    uint32_t bufferSize;
    const zevro_audio_format* format;
    zevro_tap_block block;
    void* context;
    zevro_error** error;
    bool result;
};

static void installTap(void* context) {
    struct TapCall* call = context;
    call->result = zevro_node_install_tap(call->node, call->bus, call->bufferSize, call->format, call->block,
                                          call->context, call->error);
}

static void removeTap(void* context) {
    struct TapCall* call = context;
    /* Only the node and bus of the shared struct are used here. */
    zevro_node_remove_tap(call->node, call->bus);
}

bool FENTOInstallAudioTap(zevro_audio_node* node, uint32_t bus, uint32_t bufferSize,
                          const zevro_audio_format* format, zevro_tap_block block, void* context,
                          zevro_error** error) {
    if (error != NULL) *error = NULL;
    struct TapCall call = {node, bus, bufferSize, format, block, context, error, false};
    zevro_exception* raised = NULL;
    if (zevro_try(installTap, &call, &raised)) {
        if (call.result) return true;
    } else {
        if (error != NULL) *error = errorFromException(FENTO_AUDIO_TAP_ERROR_DOMAIN, raised);
        zevro_exception_release(raised);
    }
    /* Whatever the removal raises is dropped: the answer stays false. */
    zevro_exception* ignored = NULL;
    /* Reached both when installation returned false and when it raised, so every failure path ends
       with a removal on that bus. */
    zevro_try(removeTap, &call, &ignored);
    zevro_exception_release(ignored);
    return false;
}
