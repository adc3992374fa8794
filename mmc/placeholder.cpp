namespace velmora::mmc {}
