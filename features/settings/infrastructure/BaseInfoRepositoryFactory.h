#pragma once

#include <memory>

namespace veskar::di {
class Ref;
}

namespace veskar::settings {

class BaseInfoRepository;

/// The repository over the application's backend client (built with the client only).
std::shared_ptr<BaseInfoRepository> makeBaseInfoRepository(di::Ref& ref);

} // namespace veskar::settings
