/* Starting a player and installing a tap without ever letting a platform
 * exception reach the caller: each answers a success flag and, through an
 * optional error location, an error object the caller then owns. */
#ifndef FENTO_AUDIO_SHIMS_H
#define FENTO_AUDIO_SHIMS_H

#include <stdbool.h>
#include <stdint.h>

#include "Platform/AudioEngine/AudioEngineC.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Domain of the errors made from exceptions raised by a player start. */
#define FENTO_AUDIO_PLAYER_ERROR_DOMAIN "FENTOAudioPlayer"
/* Domain of the errors made from exceptions raised by a tap install. */
#define FENTO_AUDIO_TAP_ERROR_DOMAIN "FENTOAudioTap"

/* True when the player was started. */
bool FENTOPlayAudioPlayer(zevro_audio_player_node* player, zevro_error** error);

/* True when the tap is installed; after a failure no tap is left on the bus. */
bool FENTOInstallAudioTap(zevro_audio_node* node, uint32_t bus, uint32_t bufferSize,
                          const zevro_audio_format* format, zevro_tap_block block, void* context,
                          zevro_error** error);

#ifdef __cplusplus
}
#endif

#endif
