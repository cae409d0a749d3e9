/*
 * Copies the scalar settings of one bass-managed channel straight into a fresh BMChannelConfig.
 * The two send lists are taken only at exactly four entries.
 */
#include "ZevroCore/DSP/BMConfig.h"

namespace zevro {

BMChannelConfig BMChannelConfig::make(bool on, float hpHz, std::uint8_t hpSlope, const std::vector<bool>& sendOn,
                                      const std::vector<float>& sendDB, float lpHz, std::uint8_t lpSlope,
                                      float delayMs, bool isLFE, float lfeSendDB) {
    BMChannelConfig c;
    c.on = on;
    c.hpHz = hpHz;
    c.hpSlope = hpSlope;
    // A list of any other length leaves the zero-initialised arrays, so the channel sends nothing.
    if (sendOn.size() == 4) {
        for (std::size_t k = 0; k < 4; ++k) c.sendOn[k] = sendOn[k];
    }
    if (sendDB.size() == 4) {
        for (std::size_t k = 0; k < 4; ++k) c.sendDB[k] = sendDB[k];
    }
    c.lpHz = lpHz;
    c.lpSlope = lpSlope;
    c.delayMs = delayMs;
    c.isLFE = isLFE;
    c.lfeSendDB = lfeSendDB;
    return c;
}

}  // namespace zevro
