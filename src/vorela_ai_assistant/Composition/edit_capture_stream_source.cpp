#include "Composition/edit_capture_stream_source.h"

#include "Dictation/EditCapture/Front/dictation_edit_capture_service.h"

namespace vorela {

FrontEditCaptureStreamSource::FrontEditCaptureStreamSource(std::shared_ptr<DictationEditCaptureService> service)
    : m_service(std::move(service))
{
}

fdn::AsyncStream<EditCapture> FrontEditCaptureStreamSource::makeEditCaptureStream()
{
    return m_service->captures();
}

void FrontEditCaptureStreamSource::forgetRoutesAndDisarmSilently()
{
    m_service->resetAllRoutes();
}

} // namespace vorela
