// The video site's medium picture of a video, from the media pipeline's one place for its hosts.
export { thumbnailUrl as thumbnailForVideo } from "../../media";
