namespace velmora::iso {}
