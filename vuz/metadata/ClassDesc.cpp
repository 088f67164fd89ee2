/*
 * Gives a new descriptor neutral values, which ClassLib::CreateClassDesc then replaces with the
 * real ones.
 */
#include "vuz/metadata/ClassDesc.h"

namespace VUZ::Metadata {

ClassDesc::ClassDesc()
    : m_nId(0),
      m_nParentId(0),
      m_pFactory(nullptr),
      m_nInstanceCount(0),
      m_bAbstract(false),
      m_nLastKindId(0) {}

}  // namespace VUZ::Metadata
