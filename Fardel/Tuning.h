#pragma once

namespace fardel {

// The delay before an automatic retry: Fardel::retryConnectTimeInterval(), times the factor
// that only tests change (FardelTesting::setRetryDelayScale, or the environment variable
// FARDEL_TEST_RETRY_DELAY_SCALE for child processes).
namespace Tuning {

double retryDelaySeconds();
void setRetryDelayScale(double scale);

} // namespace Tuning

} // namespace fardel
