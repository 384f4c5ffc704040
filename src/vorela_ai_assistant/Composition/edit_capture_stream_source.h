#pragma once
// Dictionary learning's view of the edit-capture front service: its capture stream, and the
// reset of every route when learning stops.

#include "Dictation/Learning/Learning/dictionary_auto_learn_service.h"

#include <memory>

namespace vorela {

class DictationEditCaptureService;

class FrontEditCaptureStreamSource final : public EditCaptureStreamSource
{
public:
    explicit FrontEditCaptureStreamSource(std::shared_ptr<DictationEditCaptureService> service);

    fdn::AsyncStream<EditCapture> makeEditCaptureStream() override;
    void forgetRoutesAndDisarmSilently() override;

private:
    std::shared_ptr<DictationEditCaptureService> m_service;
};

} // namespace vorela
