/* The audio engine's C interface, for C code beside the engine (the shim
 * library). Calls marked "may raise" report some failures by raising a
 * platform exception instead of returning; C code catches it only through
 * zevro_try, and the frames between the raise and zevro_try must be built
 * with unwind information (-fexceptions for C). */
#ifndef ZEVRO_AUDIO_ENGINE_C_H
#define ZEVRO_AUDIO_ENGINE_C_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct zevro_audio_node zevro_audio_node;
typedef struct zevro_audio_player_node zevro_audio_player_node;
typedef struct zevro_audio_format zevro_audio_format;
typedef struct zevro_pcm_buffer zevro_pcm_buffer;
typedef struct zevro_error zevro_error;
typedef struct zevro_exception zevro_exception;

/* A tap block: called on the device's I/O thread with each captured block
 * and its sample time. */
typedef void (*zevro_tap_block)(void* context, zevro_pcm_buffer* buffer, double sampleTime);

/* Error objects: domain, code and description; released by their owner. */
zevro_error* zevro_error_create(const char* domain, int64_t code, const char* description);
const char* zevro_error_domain(const zevro_error* error);
int64_t zevro_error_code(const zevro_error* error);
const char* zevro_error_description(const zevro_error* error);
void zevro_error_release(zevro_error* error);

/* Runs body(context); true when it returned normally. When it raised a
 * platform exception, false, and the exception is handed to *caught (when
 * given, else released). Exceptions of other kinds are not caught. */
typedef void (*zevro_try_body)(void* context);
bool zevro_try(zevro_try_body body, void* context, zevro_exception** caught);
const char* zevro_exception_name(const zevro_exception* exception);
/* NULL when the exception has no reason. */
const char* zevro_exception_reason(const zevro_exception* exception);
void zevro_exception_release(zevro_exception* exception);

/* May raise. Starts the player; on a failure without a raise answers false
 * and stores an error object in *error when one is given and the failure
 * has one. */
bool zevro_player_play(zevro_audio_player_node* player, zevro_error** error);
/* May raise. Installs a tap (format NULL: the node's output format). */
bool zevro_node_install_tap(zevro_audio_node* node, uint32_t bus, uint32_t bufferSize,
                            const zevro_audio_format* format, zevro_tap_block block, void* context,
                            zevro_error** error);
/* May raise. */
void zevro_node_remove_tap(zevro_audio_node* node, uint32_t bus);

#ifdef __cplusplus
}
#endif

#endif
