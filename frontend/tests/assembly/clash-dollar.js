var $id = null;
